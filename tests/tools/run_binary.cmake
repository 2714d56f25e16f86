# Runs the real quillora-words binary: build a list, list it back, and check the
# exit codes of wrong usage and of a wrong password; store a password with
# set-password and refuse a named pipe as the settings file.
#   cmake -DTOOL=<quillora-words> -DWORK_DIR=<scratch folder> -P run_binary.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(list "${WORK_DIR}/words.txt")
set(db "${WORK_DIR}/words.mdb")
file(WRITE "${list}" "最\n最佳\n\n5\tSPF100\n-1\tNo.1\n")
file(WRITE "${WORK_DIR}/right" "b4242\n")
file(WRITE "${WORK_DIR}/wrong" "b4243\n")

function(run expected_code expected_out)
    execute_process(COMMAND "${TOOL}" ${ARGN}
                    INPUT_FILE "${input}" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
                    TIMEOUT 120)
    if(NOT code STREQUAL expected_code)
        message(FATAL_ERROR "quillora-words ${ARGN}: exit ${code}, expected ${expected_code}\n${err}")
    endif()
    if(NOT expected_out STREQUAL "*" AND NOT out STREQUAL expected_out)
        message(FATAL_ERROR "quillora-words ${ARGN}: output\n${out}\nexpected\n${expected_out}")
    endif()
endfunction()

set(input "${WORK_DIR}/right")
run(0 "*" build "${list}" -o "${db}" --password-stdin)
run(0 "bh\tmc\n-1\tNo.1\n1\t最\n2\t最佳\n5\tSPF100\n" list "${db}" --tsv --password-stdin)
run(0 "bh,mc\n-1,No.1\n1,最\n2,最佳\n5,SPF100\n" list "${db}" --csv --password-stdin)
run(0 "No.1\n最\n最佳\nSPF100\n" list --password-stdin "${db}")
run(0 "bh\tmc\n1\t最\n2\t最佳\n5\tSPF100\n-1\tNo.1\n" dump "${db}" wjck --password-stdin)
run(2 "" frobnicate)
run(2 "" list --password b4242)
set(input "${WORK_DIR}/wrong")
run(1 "" list "${db}" --password-stdin)

# set-password: the password of standard input, byte for byte, in a settings file.
set(settings "${WORK_DIR}/settings.ini")
file(WRITE "${settings}" "; note\n[database]\nDatabasePassword=old\n")
file(WRITE "${WORK_DIR}/awkward" " a,b;c\\\"@ \n")
set(input "${WORK_DIR}/awkward")
run(0 "*" set-password --settings "${settings}")
file(READ "${settings}" stored)
if(NOT stored STREQUAL "; note\n[database]\nDatabasePassword= a,b;c\\\"@ \n")
    message(FATAL_ERROR "set-password wrote\n${stored}")
endif()
file(WRITE "${WORK_DIR}/two-lines" "a\nb\n")
set(input "${WORK_DIR}/two-lines")
run(1 "" set-password --settings "${settings}")

# A named pipe as the settings file is refused at once instead of blocking.
execute_process(COMMAND mkfifo "${WORK_DIR}/pipe.ini" RESULT_VARIABLE made)
if(made EQUAL 0)
    set(input "${WORK_DIR}/right")
    run(1 "" set-password --settings "${WORK_DIR}/pipe.ini")
endif()
