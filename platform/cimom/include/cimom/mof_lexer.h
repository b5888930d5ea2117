// Tokens of MOF text (DSP0004 syntax): identifiers, literals and punctuation,
// with comments skipped. Literal tokens carry their value already decoded:
// strings unescaped, integers in canonical decimal form.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace xcu::cimom {

// A syntax or meaning error in a MOF source, with the place it was found.
class MofError : public std::runtime_error {
   public:
    MofError(const std::string &source, int line, const std::string &what)
        : std::runtime_error(source + ":" + std::to_string(line) + ": " + what) {}
};

enum class TokenKind { end, identifier, string, character, integer, real, punct, alias };

struct Token {
    TokenKind kind = TokenKind::end;
    std::string text;       // identifier, decoded literal, punctuation character, alias name
    bool negative = false;  // integer literals: the value is below zero
    int line = 1;
};

class MofLexer {
   public:
    MofLexer(std::string_view text, std::string source);

    // The next token; kind end at the end of the text. Throws MofError.
    Token next();
    const std::string &source() const { return source_; }

   private:
    void skip_blanks_and_comments();
    Token lex_string();
    Token lex_char();
    Token lex_number();
    unsigned lex_escape();
    [[noreturn]] void fail(const std::string &what) const;

    std::string_view text_;
    std::string source_;
    size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace xcu::cimom
