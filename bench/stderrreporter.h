#pragma once
// The messages a benchmark's console would show in boxes, on standard error instead: a bench
// that meets one has met something to look at.

#include "base/messagereporter.h"

#include <QString>
#include <cstdio>

namespace bench {

class StderrReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void showError(const QString &text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

} // namespace bench
