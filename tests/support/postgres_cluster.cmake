#SPDX - License - Identifier : Apache - 2.0
#A throwaway PostgreSQL cluster(initdb + pg_ctl of postgresql - 15) for the records tests.
add_library(quellmark_test_postgres STATIC "${CMAKE_CURRENT_LIST_DIR}/postgres_cluster.cpp")
    quellmark_target(quellmark_test_postgres)
        target_include_directories(quellmark_test_postgres PUBLIC ${PROJECT_SOURCE_DIR})
