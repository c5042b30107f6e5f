#include "console/startupwarmup.h"

#include <QImage>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace fiscal {

FontConfigurationReader::FontConfigurationReader()
{
#ifdef Q_OS_UNIX
    // Qt's own libraries load fontconfig where they use it; elsewhere nothing is read.
    if (auto *init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit")))
        m_thread = std::thread(init);
#endif
}

FontConfigurationReader::~FontConfigurationReader()
{
    wait();
}

void FontConfigurationReader::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

ImageFormatsLoader::ImageFormatsLoader(const QString &image)
    : m_thread([image] { QImage(image).isNull(); })
{
}

ImageFormatsLoader::~ImageFormatsLoader()
{
    m_thread.join();
}

} // namespace fiscal
