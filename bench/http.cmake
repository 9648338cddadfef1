# The HTTP transfer of a background thread against a bare libcurl transfer.
if(TARGET kd AND TARGET http_fixture)
  quarnel_bench(bench_http SOURCES http_transfer.cpp LIBS kd http_fixture)
endif()
