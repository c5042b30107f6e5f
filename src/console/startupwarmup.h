#pragma once
// Start-up work that needs no window, done on a second thread while the main thread connects
// to the display and builds the window, so that the window is on screen sooner. Each helper
// waits for its thread when it goes.

#include <QString>

#include <thread>

namespace fiscal {

// Reads the system's font configuration (dozens of XML files, the largest single piece of work
// before the first paint) where Qt draws text through fontconfig; fontconfig keeps it for Qt.
// Made before the application, waited for before the window is built: the first control with
// text needs it, and Qt would read it again rather than wait.
class FontConfigurationReader {
public:
    FontConfigurationReader();
    ~FontConfigurationReader();
    FontConfigurationReader(const FontConfigurationReader &) = delete;
    FontConfigurationReader &operator=(const FontConfigurationReader &) = delete;

    void wait();

private:
    std::thread m_thread;
};

// The first image read loads every image-format plugin (a few milliseconds): the style's
// group-box frame in the first paint, the window's icon just after it. Reading `image` on a
// second thread loads them meanwhile; a read on the main thread in between waits for it
// inside Qt's plugin loader. Made once the application exists, gone before it goes.
class ImageFormatsLoader {
public:
    explicit ImageFormatsLoader(const QString &image);
    ~ImageFormatsLoader();
    ImageFormatsLoader(const ImageFormatsLoader &) = delete;
    ImageFormatsLoader &operator=(const ImageFormatsLoader &) = delete;

private:
    std::thread m_thread;
};

} // namespace fiscal
