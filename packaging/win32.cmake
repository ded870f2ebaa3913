# The release of the Windows build: `cmake --build build-win --target
# package` (CPack, ZIP generator) makes tolvar32-<version>-win64.zip, one
# folder of that name holding tolvar32.exe, README.txt, LICENSE.txt,
# run-week.cmd with week-dates.ps1, and the example set-up in example\.
#
# The set-up is the one of examples/ in its Windows form, written into the
# build tree when the build is configured: every text file with CR LF line
# ends (the nodelist files have them already and are copied byte for byte),
# the directories of tolvar.ctl written with '\', the cabinet archiver of
# examples/windows/compress.ctl chosen, and the member's archived segment as
# a cabinet. Each file gets the date it has in the example week, which the
# zip keeps, so that unpacked the week runs as it did then.
set(tolvar_release ${CMAKE_BINARY_DIR}/release)
set(tolvar_win_examples ${CMAKE_SOURCE_DIR}/examples)
find_program(TOLVAR_TOUCH touch)

# `from` written to `to` with CR LF line ends, `text` (when given) in place
# of the file's contents, dated `when` (a date touch reads, in UTC).
function(tolvar_release_text from to when)
  if(ARGC GREATER 3)
    set(text "${ARGV3}")
  else()
    file(READ ${from} text)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
  tolvar_release_date(${to} "${when}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
endfunction()

# `from` copied to `to` byte for byte, dated `when`.
function(tolvar_release_copy from to when)
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(REMOVE ${to})
  configure_file(${from} ${to} COPYONLY)
  tolvar_release_date(${to} "${when}")
endfunction()

function(tolvar_release_date file when)
  if(TOLVAR_TOUCH)
    execute_process(COMMAND ${TOLVAR_TOUCH} -d "${when}" ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

set(set_up ${tolvar_release}/example)
file(REMOVE_RECURSE ${tolvar_release})
set(settings_date "2024-03-06 12:00:00 UTC")

# tolvar.ctl: its directories in the Windows form, the cabinet archiver.
file(READ ${tolvar_win_examples}/tolvar.ctl ctl)
string(REGEX REPLACE "\n(MASTER|UPLOADS|MAILFILES|UPDATE|BADFILES|OUTPATH|MESSAGES) ([a-z]+)/"
  "\n\\1 \\2\\\\" ctl "${ctl}")
string(REPLACE "\nCOMPRESS ZIP\n" "\nCOMPRESS OTHER1\n" ctl "${ctl}")
string(REPLACE "compress.ctl (ZIP and ARJ here)" "compress.ctl (OTHER1 here: cabarc.exe)" ctl "${ctl}")
string(REPLACE "(-LATE)" "(/LAT)" ctl "${ctl}")
tolvar_release_text(${tolvar_win_examples}/tolvar.ctl ${set_up}/tolvar.ctl "${settings_date}" "${ctl}")
tolvar_release_text(${tolvar_win_examples}/windows/compress.ctl ${set_up}/compress.ctl
  "${settings_date}")
tolvar_release_text(${tolvar_win_examples}/flags.ctl ${set_up}/flags.ctl "${settings_date}")
foreach(text cpyright.txt prolog.txt epilog.txt)
  tolvar_release_text(${tolvar_win_examples}/master/${text} ${set_up}/master/${text}
    "${settings_date}")
endforeach()

# The week's nodelist files, with the dates examples/run-week.sh gives them.
foreach(issue HUB100.068 HUB200.068 NODE17.068)
  tolvar_release_copy(${tolvar_win_examples}/master/${issue} ${set_up}/master/${issue}
    "2024-03-06 12:00:00 UTC")
endforeach()
tolvar_release_copy(${tolvar_win_examples}/out/NET5020.068 ${set_up}/out/NET5020.068
  "2024-03-07 10:00:00 UTC")
tolvar_release_copy(${tolvar_win_examples}/nodelist/NODELIST.068
  ${set_up}/nodelist/NODELIST.068 "2024-03-08 06:00:00 UTC")
tolvar_release_copy(${tolvar_win_examples}/inbound/HUB100.075 ${set_up}/inbound/HUB100.075
  "2024-03-12 18:30:00 UTC")
tolvar_release_copy(${tolvar_win_examples}/windows/inbound/HUB200.C75
  ${set_up}/inbound/HUB200.C75 "2024-03-12 18:30:00 UTC")
tolvar_release_copy(${tolvar_win_examples}/uploads/NODE17.D75 ${set_up}/uploads/NODE17.D75
  "2024-03-12 18:30:00 UTC")

# Beside the program: the scripts, the read-me with this version, the
# licence.
file(READ ${CMAKE_SOURCE_DIR}/packaging/win32/README.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
tolvar_release_text(${CMAKE_SOURCE_DIR}/packaging/win32/README.txt ${tolvar_release}/README.txt
  "${settings_date}" "${readme}")
tolvar_release_text(${CMAKE_SOURCE_DIR}/LICENSE ${tolvar_release}/LICENSE.txt "${settings_date}")
foreach(script run-week.cmd week-dates.ps1)
  tolvar_release_text(${CMAKE_SOURCE_DIR}/packaging/win32/${script} ${tolvar_release}/${script}
    "${settings_date}")
endforeach()

install(TARGETS tolvar RUNTIME DESTINATION .)
install(FILES ${tolvar_release}/README.txt ${tolvar_release}/LICENSE.txt
  ${tolvar_release}/run-week.cmd ${tolvar_release}/week-dates.ps1 DESTINATION .)
install(DIRECTORY ${set_up} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tolvar32)
set(CPACK_PACKAGE_VERSION ${TOLVAR_VERSION})
set(CPACK_PACKAGE_VENDOR "the tolvar authors")
set(CPACK_PACKAGE_FILE_NAME tolvar32-${TOLVAR_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
