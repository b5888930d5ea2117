// MOF parser: turns MOF text into class, qualifier and instance declarations.
// It checks syntax and values against their declared types; whether a
// superclass exists is the repository's business.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cimom/cim_class.h"
#include "cimom/mof_lexer.h"

namespace xcu::cimom {

struct MofDocument {
    std::vector<QualifierDecl> qualifier_decls;
    std::vector<CimClass> classes;
    std::vector<MofInstance> instances;
};

// Text of an included file, named relative to the source that includes it.
struct IncludedSource {
    std::string text;
    std::string source;  // name used in error messages and for nested includes
};
using IncludeResolver = std::function<std::optional<IncludedSource>(const std::string &from_source,
                                                                    const std::string &name)>;

// Limits that keep hostile input from exhausting the parser.
inline constexpr int kMofMaxIncludeDepth = 16;
inline constexpr size_t kMofMaxDeclarations = 100000;

// Parses one MOF source (and what it includes) into doc. Qualifier types come
// from declarations seen before (doc's own, then `known`), then from a table of
// the standard qualifiers, else from the literal. Throws MofError.
void parse_mof(std::string_view text, const std::string &source, const IncludeResolver &resolver,
               MofDocument &doc, const std::map<std::string, QualifierDecl> *known = nullptr);

}  // namespace xcu::cimom
