namespace kestrel::fake { void placeholder() {} }
