# Run at build time (cmake -P): writes the build-information source from its template.
# Outside a git checkout the change count is 0 and the branch "unknown". With
# SOURCE_DATE_EPOCH set the build date and time are that moment (UTC); otherwise the
# compiler's date and time of the file.
find_package(Git QUIET)
set(change_count 0)
set(branch unknown)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
                  OUTPUT_VARIABLE count_text RESULT_VARIABLE count_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(count_result EQUAL 0 AND count_text MATCHES "^[0-9]+$")
    set(change_count ${count_text})
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --abbrev-ref HEAD
                  OUTPUT_VARIABLE branch_text RESULT_VARIABLE branch_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A detached checkout answers "HEAD": that names no branch.
  if(branch_result EQUAL 0 AND NOT branch_text STREQUAL "" AND NOT branch_text STREQUAL "HEAD")
    set(branch ${branch_text})
  endif()
endif()

# Texts go into string literals: a quote or a backslash must not end them.
string(REPLACE "\\" "\\\\" branch "${branch}")
string(REPLACE "\"" "\\\"" branch "${branch}")
if(BUILD_TYPE STREQUAL "")
  set(BUILD_TYPE "none")
endif()
string(REGEX REPLACE "[^A-Za-z0-9_]" "_" build_type "${BUILD_TYPE}")

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  string(TIMESTAMP build_date_text "%b %d %Y" UTC)
  string(TIMESTAMP build_time_text "%H:%M:%S" UTC)
  set(build_date "\"${build_date_text}\"")
  set(build_time "\"${build_time_text}\"")
else()
  set(build_date "__DATE__")
  set(build_time "__TIME__")
endif()

configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
