#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <cstdint>

namespace kestrel::art {

// The pictures of the tray icon, the message dialog and the balloon, all painted here in
// code so the program carries no image files.

inline constexpr int BannerWidth = 360;
inline constexpr int BannerHeight = 60;
inline constexpr int LoadingFrameCount = 21;

// The 360 x 60 banner of a message kind (0 warning, 1 error, 2 information, 3 confirmation).
QPixmap Banner(std::uint8_t Kind);

// 16 x 16 balloon bitmaps by resource name: "INFO", "ERROR", "WARNING" (anything else: INFO).
QPixmap Bitmap(const QString& Name);

// 16 x 16 button glyphs by name: "OK", "YES", "NO", "CANCEL".
QIcon ButtonGlyph(const QString& Name);

// The application icon (a small printer) in the usual sizes.
QIcon AppIcon();

// The close item's glyph of the tray menu.
QIcon CloseGlyph();

// Frame Index (0..20) of the 16 x 16 busy animation.
QPixmap LoadingFrame(int Index);

} // namespace kestrel::art
