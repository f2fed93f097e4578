# Writes the Debian changelog, gzip-compressed as Debian asks, at every build (cmake -P):
#   -DSOURCE=<checkout> -DTEMPLATE=<changelog.in> -DOUTPUT=<changelog.gz> -DPROJECT_VERSION=...
#   -DZELK_PACKAGE_MAINTAINER=...
# Its date is the time of the commit built: SOURCE_DATE_EPOCH when the caller sets it, else the
# checkout's last commit (the configure time only outside a git checkout), so that two builds of
# one commit make the same package. The file is replaced only when its text changes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(ZELK_GIT git)
  if(ZELK_GIT)
    execute_process(COMMAND ${ZELK_GIT} log -1 --format=%ct
      WORKING_DIRECTORY ${SOURCE}
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_result ERROR_QUIET)
    if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    endif()
  endif()
endif()
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP ZELK_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${TEMPLATE} ${OUTPUT}.txt @ONLY)
# No name or time stamp in the gzip header: the same text gives the same bytes.
execute_process(COMMAND gzip -9nc ${OUTPUT}.txt OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed")
endif()
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
