// The layer link checks need one source of their own; the layer itself is the content.
