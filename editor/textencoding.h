// How the editor reads a slot's bytes as text and turns a typed text back
// into bytes.  The table itself names no encoding: its bytes are whatever the
// dictionary is to hold (the table.lxt beside it may say which), so the user
// may choose how to see them.  Latin-1 is byte for byte (each byte the
// character of its value); all of them refuse a character that does not fit.
#pragma once

#include "editor/mapping.h"

#include <QString>

enum class TextEncoding { latin1, utf8, windows1252, shiftjis };

inline constexpr TextEncoding textencodings[] = {TextEncoding::latin1, TextEncoding::utf8, TextEncoding::windows1252,
                                                 TextEncoding::shiftjis};

// The name shown in the list dialog's choice and in messages.
QString encodingname(TextEncoding encoding);

// Shift_JIS needs Qt's converter for it, which only a Qt built with ICU has.
bool encodingavailable(TextEncoding encoding);

// UTF-8 when every text in use is valid UTF-8 and at least one has a byte
// above 7F.  Otherwise the code-page presets: Shift_JIS when every text is
// made of its characters and some of double-byte pairs, Windows-1252 when a
// text has a byte of 80 to 9F; else Latin-1.
TextEncoding detectencoding(const MappingTable &table);

// The slot's text (its bytes up to the first zero) decoded.  A byte that
// does not decode shows as \xNN; so does a backslash that would otherwise
// read as the start of such an escape, which keeps the shown text
// unambiguous.  In Latin-1 this is mappingcell.
QString decodeslot(const MappingSlot &slot, TextEncoding encoding);

enum class Refusal {
  none,
  unencodable,  // character: the first character the encoding lacks
  toolong,      // length: the bytes the whole text needs
};

struct EncodedText {
  MappingSlot slot{};
  Refusal refusal = Refusal::none;
  char32_t character = 0;
  int length = 0;
};

// A typed text as slot bytes.  Latin-1 refuses a character above U+00FF
// and is otherwise accepttext (a text cut to ten bytes, as ever).
// The others encode the whole text, with \xNN (01 to FF) standing for the
// byte NN, and refuse a character they lack or a text of more than ten
// bytes.
EncodedText encodetext(const QString &text, TextEncoding encoding);

// The change dialog's OK: like encodetext, except that outside Latin-1 a
// text left as it was shown keeps the slot's bytes exactly as they were
// (bytes after a zero, and a second byte form of the same character, stay).
EncodedText acceptedit(const MappingSlot &before, const QString &typed, TextEncoding encoding);

// The units an edit box for a text takes: in Latin-1 the 15 of the change
// dialog's text buffer, else room for ten bytes that do not decode, as \xNN.
int editboxunits(TextEncoding encoding);

// The message of a refusal, naming the character or the length.
QString refusaltext(const EncodedText &encoded, TextEncoding encoding);

// "U+00E4": at least four upper-case hexadecimal digits.
QString codepointname(char32_t code);
