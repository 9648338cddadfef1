# The list server under load: concurrent HTTP clients on 127.0.0.1.
quarnel_bench(server_load_bench SOURCES server_load.cpp LIBS quarnel_server_lib PkgConfig::HTTPLIB)
