# cmake -DINPUT=<nuclide-lines.tsv> -DOUTPUT=<source.cpp> -P embed_nuclide_table.cmake
# Writes a C++ source defining doril::kNuclideLinesTsv as the text of INPUT.
file(READ ${INPUT} text)
if(text MATCHES "\\)tsv\"")
  message(FATAL_ERROR "${INPUT} holds the closing mark of the raw string")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT} by embed_nuclide_table.cmake; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace doril {\n"
  "extern const std::string_view kNuclideLinesTsv;\n"
  "const std::string_view kNuclideLinesTsv = R\"tsv(${text})tsv\";\n"
  "}  // namespace doril\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
