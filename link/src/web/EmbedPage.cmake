# cmake -DINPUT=page.html -DOUTPUT=KioskPage.cpp -P EmbedPage.cmake: the page as a C++ string,
# so the library serves it without reading a file.
file(READ "${INPUT}" page)
string(FIND "${page}" ")kiosk\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the string's end marker )kiosk\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by EmbedPage.cmake.\n#include \"link/src/web/KioskPage.h\"\n\nnamespace termlink {\n\nstd::string_view kioskPage() {\n    static constexpr std::string_view kPage = R\"kiosk(${page})kiosk\";\n    return kPage;\n}\n\n}  // namespace termlink\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
