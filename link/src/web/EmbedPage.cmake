# cmake -DINPUT=page.html -DCOMPRESSED=page.html.gz -DOUTPUT=KioskPage.cpp -P EmbedPage.cmake: the
# page and its gzip form as C++ byte arrays, so the library serves them without reading a file.
function(byte_array path out)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
byte_array("${INPUT}" page)
byte_array("${COMPRESSED}" compressed)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by EmbedPage.cmake.
#include \"link/src/web/KioskPage.h\"

namespace termlink {

namespace {

constexpr char kPage[] = {${page}};
constexpr char kCompressed[] = {${compressed}};

}  // namespace

std::string_view kioskPage() {
    return {kPage, sizeof kPage};
}

std::string_view kioskPageGzip() {
    return {kCompressed, sizeof kCompressed};
}

}  // namespace termlink
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
