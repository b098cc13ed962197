# cmake -DWEB_DIR=... -DNPM=... -DSTAMP=... -P npm-ci.cmake
#
# Several build folders share web/node_modules, and two `npm ci` at once
# destroy each other's work, so installs take a lock and the one that waited
# skips the install when the other one already finished it.
string(SHA1 _key "${WEB_DIR}")
set(_lock "/tmp/inkveil-npm-ci-${_key}.lock")
file(LOCK "${_lock}" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE _locked)
if(NOT _locked EQUAL 0)
  message(FATAL_ERROR "Could not lock ${_lock}: ${_locked}")
endif()

# npm writes node_modules/.package-lock.json last, after a complete install.
set(_fresh FALSE)
if(EXISTS "${STAMP}" AND EXISTS "${WEB_DIR}/node_modules/.package-lock.json"
   AND EXISTS "${WEB_DIR}/node_modules/vite/package.json")
  set(_fresh TRUE)
  # A changed patch of an installed package needs a fresh install too.
  file(GLOB _patches RELATIVE "${WEB_DIR}" "${WEB_DIR}/patches/*.patch")
  foreach(_input package.json package-lock.json ${_patches})
    if("${WEB_DIR}/${_input}" IS_NEWER_THAN "${STAMP}")
      set(_fresh FALSE)
    endif()
  endforeach()
endif()

if(NOT _fresh)
  execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${WEB_DIR}"
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${WEB_DIR} (${_result})")
  endif()
endif()
# Touched either way, so the build tool sees this step done.
file(TOUCH "${STAMP}")
