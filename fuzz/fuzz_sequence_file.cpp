// The sequence file: any file either reads or is refused with a line of it, what reads is written
// back to the same steps, and any steps written read back as they were.

#include "fuzzinput.h"

#include "sequences/sequencefile.h"

#include <algorithm>

namespace {

// The input as a file of its own.
void readAnyFile(const QByteArray &file)
{
    const fiscal::ParseResult read = fiscal::parseSequence(file);
    if (!read.ok()) {
        FUZZ_CHECK(read.steps.isEmpty());
        FUZZ_CHECK(!read.error->problem.isEmpty());
        FUZZ_CHECK(read.error->line >= 1
                   && read.error->line <= std::max(file.count('\n'), file.count('\r')) + 1);
        return;
    }
    for (const fiscal::SequenceStep &step : read.steps) {
        FUZZ_CHECK(fiscal::sequenceCaption(step.caption) == step.caption);
        FUZZ_CHECK(!step.caption.isEmpty() && fiscal::stepProblem(step).isEmpty());
        FUZZ_CHECK(step.framed || (step.checks.isEmpty() && step.captures.isEmpty()));
        if (step.timeout)
            FUZZ_CHECK(*step.timeout >= fiscal::kMinStepTimeout
                       && *step.timeout <= fiscal::kMaxStepTimeout);
    }
    const QString written = fiscal::writeSequence(read.steps);
    const fiscal::ParseResult again = fiscal::parseSequence(written.toUtf8());
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.steps == read.steps);
    FUZZ_CHECK(fiscal::writeSequence(again.steps) == written);
}

// A name the file accepts, from a few letters of the input.
QString nameFrom(std::uint8_t byte)
{
    static const char *const names[] = {"a", "serie", "número", "Z_2", "clave_wifi", "x1"};
    return QString::fromUtf8(names[byte % 6]);
}

// Checks, captures and values from the input, in the forms the file can hold.
void addOptions(fuzz::Input &in, std::uint8_t flags, fiscal::SequenceStep &step)
{
    if ((flags & 16) == 0 || !step.framed)
        return;
    const std::uint8_t count = in.takeByte() % 5;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint8_t kind = in.takeByte();
        fiscal::ReplyCheck check;
        check.kind = fiscal::ReplyCheck::Kind(kind % 4);
        check.field = check.kind == fiscal::ReplyCheck::Kind::Status  ? 1
                      : check.kind == fiscal::ReplyCheck::Kind::Error ? 2
                                                                      : 1 + kind % 40;
        if (check.kind == fiscal::ReplyCheck::Kind::Matches)
            check.pattern = QStringLiteral("^[0-9A-F]{%1}").arg(kind % 9);
        else
            check.expected = in.takeUntil(0xFF).replace('\x1C', '.');
        // Each check at most once a line, as the file takes them.
        if (std::none_of(step.checks.cbegin(), step.checks.cend(),
                         [&](const fiscal::ReplyCheck &c) {
                             return c.kind == check.kind && c.field == check.field;
                         }))
            step.checks.append(check);
    }
    const std::uint8_t captures = in.takeByte() % 3;
    for (std::uint8_t i = 0; i < captures; ++i) {
        const fiscal::ValueCapture capture{1 + in.takeByte() % 30, nameFrom(in.takeByte())};
        if (std::none_of(step.captures.cbegin(), step.captures.cend(),
                         [&](const fiscal::ValueCapture &c) { return c.name == capture.name; }))
            step.captures.append(capture);
    }
    const std::uint8_t values = in.takeByte() % 3;
    qsizetype at = 0;
    for (std::uint8_t i = 0; i < values; ++i) {
        at = std::min<qsizetype>(at + in.takeByte() % 4, step.payload.size());
        step.placeholders.append({at, nameFrom(in.takeByte())});
    }
    if ((flags & 32) != 0)
        step.maxElapsed = std::chrono::milliseconds(1 + in.takeWord());
    if ((flags & 64) != 0)
        step.flow = fiscal::StepFlow::Password;
    if (step.password && (flags & 128) != 0)
        step.secret = nameFrom(in.takeByte());
}

// The input as steps: per step a flags byte, a time-out word, then the caption (UTF-8, or UTF-16
// after 0x01) and the payload, each up to a 0xFF byte.
void writeAnySteps(fuzz::Input &in)
{
    QList<fiscal::SequenceStep> steps;
    QList<fiscal::SequenceStep> expected;
    while (!in.empty() && steps.size() < 64) {
        const std::uint8_t flags = in.takeByte();
        const std::uint16_t timeout = in.takeWord();
        fiscal::SequenceStep step;
        step.framed = (flags & 1) == 0;
        step.password = (flags & 2) != 0;
        if ((flags & 4) != 0) {
            // Up to about 15 minutes, beyond the range, and zero or negative now and then.
            const auto ms = std::chrono::milliseconds(
                (flags & 8) != 0 ? -std::int64_t(timeout) : std::int64_t(timeout) * 16);
            step.timeout = ms;
        }
        step.caption = fuzz::text(in.takeUntil(0xFF));
        step.payload = in.takeUntil(0xFF);
        addOptions(in, flags, step);
        // A step that sends nothing is told before it is written, and never reads back.
        if (!fiscal::stepProblem(step).isEmpty())
            continue;
        steps.append(step);

        step.caption = fiscal::sequenceCaption(step.caption);
        if (step.caption.isEmpty())
            step.caption = fiscal::kNoCaption.toString();
        if (step.timeout)
            step.timeout =
                std::clamp(*step.timeout, fiscal::kMinStepTimeout, fiscal::kMaxStepTimeout);
        expected.append(step);
    }
    const QString file = fiscal::writeSequence(steps);
    const fiscal::ParseResult read = fiscal::parseSequence(file.toUtf8());
    FUZZ_CHECK(read.ok());
    FUZZ_CHECK(read.steps == expected);
    for (const fiscal::SequenceStep &step : expected) {
        const fiscal::FilledPayload filled = fiscal::fillPassword(step, "pw");
        FUZZ_CHECK(filled.payload.startsWith(step.payload));
        FUZZ_CHECK(filled.maskLength == (step.password ? 2 : 0));
    }
}

// The input as a frame the history kept: whatever the lengths, a step keeps exactly the payload
// bytes before the masked ones.
void stepFromAnyFrame(fuzz::Input &in)
{
    const auto payloadLength = static_cast<std::int16_t>(in.takeWord());
    const auto maskLength = static_cast<std::int16_t>(in.takeWord());
    const QByteArray frame = in.takeRest();
    const std::optional<fiscal::SequenceStep> step =
        fiscal::stepFromSentFrame(QStringLiteral("X"), frame, payloadLength, maskLength);
    if (!step)
        return;
    FUZZ_CHECK(payloadLength >= 0 && frame.size() >= 3 + payloadLength);
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    FUZZ_CHECK(step->payload == frame.mid(2, payloadLength - masked));
    FUZZ_CHECK(step->password == (masked > 0));
    FUZZ_CHECK(step->framed && !step->timeout);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    readAnyFile(in.takeRest());
    fuzz::Input steps(data, size);
    writeAnySteps(steps);
    fuzz::Input frame(data, size);
    stepFromAnyFrame(frame);
    return 0;
}
