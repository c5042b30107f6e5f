#pragma once
// Field encodings shared by every payload builder: the one conversion of control
// text to wire bytes, FormatFixed, the item line, the empty-field rule, the option letters
// and the field joiner.

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace fiscal::commands {

// THE conversion of a control's text to payload bytes. Windows-1252; a character without a
// Windows-1252 byte (a surrogate pair counts as one character) becomes "?".
QByteArray toWindows1252(const QString &text);

// The inverse, for tests and for putting Windows-1252 texts into controls. The five bytes
// that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 and so on,
// as the platform's code page does, so every byte survives a round trip.
QString fromWindows1252(const QByteArray &bytes);

// A decimal text with `places` implied decimals, truncated ("FormatFixed").
// Counts characters (code points), so it works for texts of any length.
QString FormatFixed(const QString &text, int places);

// Number of implied decimals of a quantity and of an amount.
inline constexpr int kQuantityPlaces = 3;
inline constexpr int kAmountPlaces = 2;

// Code byte followed by each field preceded by FS. A command without fields is the code alone.
QByteArray joinFields(quint8 code, std::initializer_list<QByteArray> fields);
// `payload` with each field appended, preceded by FS.
QByteArray appendFields(QByteArray payload, std::initializer_list<QByteArray> fields);

// The one-byte field DEL, for a field the console has no value for.
QByteArray delField();

enum class ItemMark {
    Sale, // "M": the button named after the line
    Void, // "m": its "Anu" button
};

// "B", FS, description, FS, FormatFixed(quantity, 3), FS, FormatFixed(amount, 2), FS, rate,
// FS, mark, FS, DEL, FS, DEL, FS, DEL.
QByteArray itemLinePayload(const QString &description, const QString &quantity,
                           const QString &amount, const QString &rate, ItemMark mark);

// The empty-field rule: the text the edit holds after the rule (DEL when it was empty). The
// window writes the result back into the edit and then sends it.
QString applyEmptyFieldRule(const QString &text);

// The byte at 1-based `position` of the Windows-1252 form of `text`; empty beyond the end.
QByteArray characterAt(const QString &text, int position);

// The five option-letter rules.
// Status option letter: character 2 of the picked entry of `opciones`; empty when no entry
// is picked (pickedIndex < 0). The shown text is never read.
QByteArray statusOptionLetter(int pickedIndex, const QString &pickedEntryText);
// Endorsement type letter: character 2 of the shown text of `tipoendoso`.
QByteArray endorsementTypeLetter(const QString &shownText);
// Memory report mode: character 1 of the shown text of `modmem`.
QByteArray memoryReportMode(const QString &shownText);
// Audit document type: picked index of `edtipd` + 1 in decimal; "0" when none is picked.
QByteArray auditDocumentType(int pickedIndex);
// Register letter: the single byte 65 + picked index of `cbreg`; "@" when none is picked.
QByteArray registerLetter(int pickedIndex);

} // namespace fiscal::commands
