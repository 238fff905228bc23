# Installs the build into a fresh prefix and runs the installed player's disc check: the player
# must find the sample disc beside itself in PREFIX/bin and find nothing wrong with it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(file musicdisc musicdisc.zip)
    if(NOT EXISTS ${PREFIX}/bin/${file})
        message(FATAL_ERROR "not installed: bin/${file}")
    endif()
endforeach()
# Started from elsewhere, so that only the installed disc can be the one it finds.
execute_process(COMMAND ${PREFIX}/bin/musicdisc --check
                WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "installed player's check gave ${status}:\n${report}${errors}")
endif()
file(REMOVE_RECURSE ${PREFIX})
