# Installs the npm package mdb-reader, at exactly the version below (the
# independent JavaScript Jet reader the writer's interop tests compare against),
# into PREFIX, unless that version is there already. Run by CTest as the setup
# step of those tests:
#   cmake -DPREFIX=<dir> -P install_mdb_reader.cmake
# Without npm or without the registry the step still succeeds: it records why in
# PREFIX/unavailable.txt, and the cases that need mdb-reader are skipped with
# that reason instead of failing.
set(version 3.2.0)
set(package "${PREFIX}/node_modules/mdb-reader/package.json")
set(marker "${PREFIX}/unavailable.txt")
file(MAKE_DIRECTORY "${PREFIX}")
file(REMOVE "${marker}")

if(EXISTS "${package}")
    file(READ "${package}" manifest)
    string(JSON installed ERROR_VARIABLE json_error GET "${manifest}" version)
    if(installed STREQUAL version)
        return()
    endif()
endif()

find_program(NPM npm)
find_program(NODE node)
if(NOT NPM OR NOT NODE)
    file(WRITE "${marker}" "npm 或 node 未安装（scripts/setup.sh 会安装它们）")
    message(WARNING "mdb-reader: npm or node missing; the cases that need it will be skipped")
    return()
endif()
execute_process(
    COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund --no-save
            --save-exact "mdb-reader@${version}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 300)
if(NOT result EQUAL 0 OR NOT EXISTS "${package}")
    file(WRITE "${marker}" "无法从 npm 仓库安装 mdb-reader@${version}（没有网络或仓库不可达）")
    message(WARNING "mdb-reader@${version} could not be installed from the npm registry; "
                    "the cases that need it will be skipped. npm said:\n${output}")
endif()
