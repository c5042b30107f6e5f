#pragma once
// What a step of a sequence file asks of its reply and carries between steps, beyond its
// caption and payload: the checks on the reply's fields ("estado=0600", "error=0000",
// "campoN=TEXTO", "campoN~EXPRESIÓN"), how late the reply may come ("max=MS"), the values it
// keeps for later steps ("guardar=N:nombre") and where those go in a payload ("{nombre}"), and
// the flow it runs ("flujo=clave"). Plain data; the file reads and writes them
// (sequencefile.h), the run judges them (sequencerun/stepchecks.h).
//
// A reply's fields are its bytes between the sequence byte and ETX, split at each FS: field 1
// is the status ("estado"), field 2 the error word ("error").

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace fiscal {

struct SequenceStep;

// "campoN" counts from 1 to this; "guardar=N:..." alike.
inline constexpr int kMaxReplyField = 999;
// A value's or a secret's name: 1 to this many letters, digits or "_", a letter first.
inline constexpr qsizetype kMaxValueName = 32;

struct ReplyCheck {
    enum class Kind {
        Status,  // "estado=TEXTO": field 1 is TEXTO
        Error,   // "error=TEXTO": field 2 is TEXTO
        Equals,  // "campoN=TEXTO": field N is TEXTO
        Matches, // "campoN~EXPRESIÓN": the readable form of field N matches EXPRESIÓN
    };
    Kind kind = Kind::Equals;
    int field = 1; // 1-based; 1 for Status, 2 for Error
    // Status, Error, Equals: the field's bytes exactly (TEXTO is in the payload's readable
    // form: "0600", "[FS]" cannot be in a field, "[233]" for byte 0xE9).
    QByteArray expected;
    // Matches: a QRegularExpression, searched for anywhere in the field's readable form as
    // "Recibido" shows it ("^" and "$" anchor it to the whole field).
    QString pattern;

    friend bool operator==(const ReplyCheck &, const ReplyCheck &) = default;
};

// "guardar=N:nombre": field N of this step's reply is kept as nombre for later payloads.
struct ValueCapture {
    int field = 1;
    QString name;

    friend bool operator==(const ValueCapture &, const ValueCapture &) = default;
};

// "{nombre}" in a payload: the value goes in before the payload's byte at `at` (at the end when
// `at` is the payload's size). A step's placeholders are in the order of `at`.
struct ValuePlaceholder {
    qsizetype at = 0;
    QString name;

    friend bool operator==(const ValuePlaceholder &, const ValuePlaceholder &) = default;
};

// "flujo=clave": the step is the serial-number query of "Obtener PASS", and its reply goes on
// through the rest of that flow (the provisioning service's password into "[clave]").
enum class StepFlow { None, Password };

// True for a name "{nombre}", "[clave:nombre]" and "guardar=N:nombre" accept.
bool isValueName(QStringView name);

// The option's column as the file writes it: "estado=0600", "campo3~^[0-9]+$", "guardar=4:serie".
QString checkOptionText(const ReplyCheck &check);
QString captureOptionText(const ValueCapture &capture);

// The option columns of a step, without the leading TAB, in the order the file writes them:
// espera, max, the checks, guardar, flujo, sin trama.
QStringList optionColumns(const SequenceStep &step);

// Reads one option column (already trimmed, not empty) into step; the problem, or an empty
// text. `seen` keeps what the line's earlier options were, to refuse one given twice.
QString parseOptionColumn(QStringView option, SequenceStep &step, QStringList &seen);

// What the options of a whole line cannot be together ("estado=0600" on a "sin trama" step,
// which gets no reply), or an empty text.
QString optionsConflict(const SequenceStep &step);

} // namespace fiscal
