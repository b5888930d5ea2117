// A strict reader of XML text where it lies, token by token, for the answers
// a CIM server mostly sends: elements, attributes in either quote, text, the
// five named entities and character references. It reads a part of what
// pugixml reads with the decoder's options, and reads it the same way; on
// anything else (comments, CDATA, DOCTYPE, processing instructions after the
// declaration, carriage returns, tabs or line feeds in attribute values,
// unknown references, text after the root, ...) it refuses, so that the
// caller can hand the document to pugixml instead.
#ifndef XCUCIMXML_PULL_PARSER_H
#define XCUCIMXML_PULL_PARSER_H

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimxml::detail {

class PullParser {
   public:
    enum class Token { Open, Close, Text, End, Refused };
    // An attribute as it stands in the document, between its quotes.
    struct Attribute {
        std::string_view name, raw;
        bool escaped = false;  // raw holds a reference
    };
    // Elements of CIM-XML have a few attributes; more make the parser refuse.
    static constexpr std::size_t kMaxAttributes = 8;

    // Elements nested deeper than max_depth make the parser refuse.
    PullParser(std::string_view document, std::size_t max_depth);

    // Open: name() and attributes() describe the element; an empty element
    // (<X/>) gives Open and then Close. Close: the end of the element last
    // opened, name() its name. Text: the text up to the next markup, raw().
    // End: the root closed and nothing but white space after it. Refused
    // stays the answer from then on.
    Token next();
    // The same, skipping white space between elements; other text refuses.
    Token next_tag();

    std::string_view name() const noexcept { return name_; }
    std::span<const Attribute> attributes() const noexcept {
        return {attributes_.data(), attribute_count_};
    }
    std::string_view raw() const noexcept { return text_; }
    bool escaped() const noexcept { return escaped_; }

   private:
    Token refuse() noexcept;
    bool prolog() noexcept;
    Token open();
    Token close() noexcept;
    Token text() noexcept;

    const char *p_;
    const char *const end_;
    const std::size_t max_depth_;
    std::vector<std::string_view> open_;  // the elements open, innermost last
    std::string_view name_, text_;
    std::array<Attribute, kMaxAttributes> attributes_{};
    std::size_t attribute_count_ = 0;
    bool escaped_ = false;
    bool started_ = false;
    bool closing_ = false;  // an empty element's Close is due
    bool refused_ = false;
};

// Whether a and b hold the same bytes, inline: names are short, and a call
// costs more than comparing them.
inline bool same_bytes(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Appends raw with its references replaced, as pugixml replaces them, to
// out; false (out then unspecified) for a reference that pugixml would leave
// as it stands or turn into something other than a character of Unicode
// beside the null character and the surrogates.
bool unescape(std::string_view raw, std::string &out);

}  // namespace xcu::cimxml::detail

#endif
