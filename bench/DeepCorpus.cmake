# make_deep_corpus DIR [COUNT]: Office, OpenDocument, EPUB, PDF and UTF-16 files for measuring
# ferret-scan --deep (see MakeDeepCorpus.cpp).
add_executable(make_deep_corpus ${CMAKE_CURRENT_LIST_DIR}/MakeDeepCorpus.cpp)
target_link_libraries(make_deep_corpus PRIVATE LibArchive::LibArchive ZLIB::ZLIB)
