// How the log shows text on stderr, so that a name or a message from outside input can neither
// forge a line nor send a terminal commands. The forms are the host's printed forms
// (docs/host-output.md): the library that prints them for the host is built on the log and calls
// these. Any thread but an IO thread: these allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace logging {

// The length of the UTF-8 character at text[i], and its code point; 0 when the bytes there are
// none (a stray continuation byte, a sequence cut short, an overlong one, a surrogate, a code
// beyond U+10FFFF).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t i, std::uint32_t* code);

// text with each control character escaped as JSON escapes it in a string (\b \t \n \f \r, else
// \u00xx), DEL and U+0080 to U+009F as \u00xx, the line and paragraph separators U+2028 and U+2029
// (which some readers end a line at) as \u2028 and \u2029, the characters that show nothing, show
// as a space does, turn the line around or join the letter before them into another (a zero-width
// space, a byte order mark, a no-break space, the direction controls, a combining acute) as
// \uxxxx (a pair beyond U+FFFF), and each byte of no UTF-8 character as \xhh; nothing else is
// touched.
std::string EscapedControls(std::string_view text);

// text in double quotes, escaped as EscapedControls escapes it and its quotes and backslashes too;
// a text longer than maxBytes keeps its first maxBytes bytes (not ending inside a character), then "...".
std::string QuotedText(std::string_view text, std::size_t maxBytes = std::string_view::npos);

// A name as a line shows it: as it is when QuotedText would escape nothing in it, else QuotedText,
// so that it reads back (bare text never begins with a quote).
std::string PrintedName(std::string_view text);

// A name among the space-separated fields of a line (an entry's subsystem and category, the
// category without its padding; the host's lines' names): as PrintedName shows it, quoted also
// when it holds a space (the other blanks are escaped, and so quoted) or the
// joiner the line puts between it and what follows (the ':' of "subsystem:category" and of
// "file:line"), is empty, or could be taken for a mark of the line ("-" for none, a "[...]" tag),
// so that the fields stay apart and two names never print alike. A text longer than maxBytes keeps
// as many bytes, quoted, as QuotedText cuts it.
std::string FieldName(std::string_view text, char joiner = ':', std::size_t maxBytes = std::string_view::npos);

// A message as an entry on stderr shows it: escaped as EscapedControls escapes it, and each
// backslash as \\, so that no escape the log writes and no text the message holds print alike; but
// tabs and newlines stay, each newline followed by a tab. An entry's first line begins with its
// date, each line it goes on over with a tab, so no message starts an entry of its own.
std::string EntryText(std::string_view message);

}  // namespace logging
