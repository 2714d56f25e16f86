# Tests of the Jet writer: refusals, atomic replacement, and read-back of written
# files through our reader, libmdb (mdb-export) and the npm package mdb-reader.

set(QUILLORA_TEST_NPM_DIR ${CMAKE_BINARY_DIR}/npm)
configure_file(${CMAKE_CURRENT_LIST_DIR}/mdb_reader_dump.mjs ${QUILLORA_TEST_NPM_DIR}/mdb_reader_dump.mjs
               COPYONLY)


# mdb-reader comes from the npm registry when the tests first run.
add_test(NAME jet_writer_install_mdb_reader
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${QUILLORA_TEST_NPM_DIR}
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_mdb_reader.cmake)
set_tests_properties(jet_writer_install_mdb_reader PROPERTIES FIXTURES_SETUP mdb_reader TIMEOUT 600)

# The isolated reader starts its helper from beside the test executable.
quillora_add_test(NAME jet_writer_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/writer_interop_test.cpp
    LIBRARIES quillora_jet quillora_test_support GTest::gtest GTest::gtest_main
    HELPERS quillora-jetread
    DEFINITIONS QUILLORA_TEST_NPM_DIR="${QUILLORA_TEST_NPM_DIR}"
    PROPERTIES FIXTURES_REQUIRED mdb_reader)
