# Script mode (cmake -P): turns one file into a C++ source holding its bytes.
#   -DINPUT=<file> -DOUTPUT=<.cpp> -DSYMBOL=<C identifier> -DNAMESPACE=<namespace>
# The bytes become one string literal of \x escapes, split into lines; the compiler's
# terminating zero sits one past the counted size (handy for text, never counted).

foreach(var INPUT OUTPUT SYMBOL NAMESPACE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedResource: ${var} is not set")
  endif()
endforeach()

file(SIZE "${INPUT}" size)
file(READ "${INPUT}" hex HEX)

# 64 bytes (128 hex digits) per line, then every byte pair becomes one escape.
string(REPEAT "." 128 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" body "${hex}")
string(REGEX REPLACE "\n$" "" body "${body}")
string(REPLACE "\n" "\"\n    \"" body "${body}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
namespace ${NAMESPACE}
{
extern const char* const ${SYMBOL};
extern const int ${SYMBOL}Size;

static const char ${SYMBOL}_bytes[${size} + 1] =
    \"${body}\";

const char* const ${SYMBOL} = ${SYMBOL}_bytes;
const int ${SYMBOL}Size = ${size};
}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
