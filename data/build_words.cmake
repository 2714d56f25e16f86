# Builds the sample word database with quillora-words, handing the password from
# the settings file to the tool on standard input (never on its command line).
#   cmake -DTOOL=... -DLIST=words.txt -DSETTINGS=quillora.ini -DOUTPUT=.../check.mdb
#         -DWORK_DIR=<private build folder> -P build_words.cmake
file(STRINGS "${SETTINGS}" lines REGEX "^DatabasePassword=")
list(LENGTH lines found)
if(NOT found EQUAL 1)
    message(FATAL_ERROR "${SETTINGS} 中应当恰好有一行 DatabasePassword=。")
endif()
string(REGEX REPLACE "^DatabasePassword=" "" password "${lines}")

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}" "${WORK_DIR}")
set(password_file "${WORK_DIR}/password-stdin")
file(WRITE "${password_file}" "${password}\n")
file(CHMOD "${password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
execute_process(
    COMMAND "${TOOL}" build "${LIST}" -o "${OUTPUT}" --password-stdin
    INPUT_FILE "${password_file}"
    RESULT_VARIABLE result)
file(REMOVE "${password_file}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "quillora-words build 失败（${result}）。")
endif()
