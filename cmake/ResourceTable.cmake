# Builds a static library holding a table of named byte arrays.
#
#   orvan_add_resource_table(<target> NAMESPACE <ns> HEADER <file.h> FILES <absolute paths...>)
#
# The table keeps the order of FILES. A resource name is the file name with "." and " "
# turned into "_", "-" dropped and "_" put in front of a leading digit. Each file gets
# its own generated source (rebuilt only when that file changes); the header and the
# lookup source depend on the list of names alone and are rewritten only when it changes.
# Sets <target>_SOURCES_HEADER_CONTENT in the caller's scope: C++ lines listing
# { resource name, source path } pairs, for tests that compare against the sources.

set(ORVAN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)

function(orvan_resource_name out file)
  get_filename_component(base "${file}" NAME)
  string(REPLACE "." "_" name "${base}")
  string(REPLACE " " "_" name "${name}")
  string(REPLACE "-" "" name "${name}")
  if(name MATCHES "^[0-9]")
    set(name "_${name}")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(orvan_cpp_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Writes only when the content differs, so unchanged tables cause no recompiles.
function(orvan_write_if_changed path content)
  file(WRITE "${path}.new" "${content}")
  configure_file("${path}.new" "${path}" COPYONLY)
endfunction()

function(orvan_add_resource_table target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
  set(ns ${ARG_NAMESPACE})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated/${target})
  file(MAKE_DIRECTORY ${gen})

  set(count 0)
  set(sources "")
  set(names "")
  set(symbols "")
  set(decls "")
  set(nameList "")
  set(fileList "")
  set(dataRefs "")
  set(sizeRefs "")
  set(testPairs "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(base "${file}" NAME)
    orvan_resource_name(name "${file}")
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    if(name IN_LIST names OR symbol IN_LIST symbols)
      message(FATAL_ERROR "Resource table ${target}: two files give the resource name ${name} (${file})")
    endif()
    list(APPEND names "${name}")
    list(APPEND symbols "${symbol}")

    set(out ${gen}/${symbol}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -DNAMESPACE=${ns}
              -P ${ORVAN_EMBED_SCRIPT}
      DEPENDS ${file} ${ORVAN_EMBED_SCRIPT}
      COMMENT "Embedding ${base}"
      VERBATIM)
    list(APPEND sources ${out})

    orvan_cpp_string(nameLit "${name}")
    orvan_cpp_string(fileLit "${base}")
    orvan_cpp_string(pathLit "${file}")
    string(APPEND decls "extern const char* const ${symbol};\nextern const int ${symbol}Size;\n")
    string(APPEND nameList "    ${nameLit},\n")
    string(APPEND fileList "    ${fileLit},\n")
    string(APPEND dataRefs "    &${symbol},\n")
    string(APPEND sizeRefs "    &${symbol}Size,\n")
    string(APPEND testPairs "    { ${nameLit}, ${pathLit} },\n")
    math(EXPR count "${count} + 1")
  endforeach()

  # An empty table still needs one element per array; the count keeps it out of reach.
  if(count EQUAL 0)
    set(nameList "    nullptr,\n")
    set(fileList "    nullptr,\n")
    set(dataRefs "    nullptr,\n")
    set(sizeRefs "    nullptr,\n")
  endif()

  orvan_write_if_changed(${gen}/${ARG_HEADER} "// Generated resource table; do not edit.
#pragma once

namespace ${ns}
{
${decls}
// Resource names and original file names, index-aligned, in table order.
extern const char* const namedResourceList[];
extern const char* const originalFilenames[];
const int namedResourceListSize = ${count};

// The bytes and their count for a resource name; null and 0 for an unknown name.
const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);

// The original file name for a resource name; null for an unknown name.
const char* getNamedResourceOriginalFilename (const char* resourceName);
}
")

  orvan_write_if_changed(${gen}/${target}Table.cpp "// Generated resource table; do not edit.
#include \"${ARG_HEADER}\"

#include <cstring>

namespace ${ns}
{
const char* const namedResourceList[] = {
${nameList}};

const char* const originalFilenames[] = {
${fileList}};

namespace
{
// Addresses, not values: constant-initialised, so lookups work even during static start-up.
const char* const* const dataRefs[] = {
${dataRefs}};

const int* const sizeRefs[] = {
${sizeRefs}};

int indexOf (const char* resourceName)
{
    if (resourceName != nullptr)
        for (int i = 0; i < namedResourceListSize; ++i)
            if (std::strcmp (namedResourceList[i], resourceName) == 0)
                return i;
    return -1;
}
}

const char* getNamedResource (const char* resourceName, int& dataSizeInBytes)
{
    const int i = indexOf (resourceName);
    dataSizeInBytes = i < 0 ? 0 : *sizeRefs[i];
    return i < 0 ? nullptr : *dataRefs[i];
}

const char* getNamedResourceOriginalFilename (const char* resourceName)
{
    const int i = indexOf (resourceName);
    return i < 0 ? nullptr : originalFilenames[i];
}
}
")

  add_library(${target} STATIC ${gen}/${target}Table.cpp ${sources})
  target_include_directories(${target} PUBLIC ${gen})
  # Linked into the plug-in's shared module.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(${target}_SOURCES_HEADER_CONTENT "${testPairs}" PARENT_SCOPE)
endfunction()
