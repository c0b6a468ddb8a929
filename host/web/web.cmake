# The browser build's part of the host: the wait that yields to the page, and the page frontend.
# Included from host/CMakeLists.txt when building with Emscripten.
target_sources(kiv_host_parts PRIVATE web/web_wait.cpp)
add_library(kiv_frontend_web STATIC web/web_frontend.cpp web/web_keys.cpp)
target_link_libraries(kiv_frontend_web PUBLIC kiv_host_parts)
target_compile_definitions(kiv_frontend_web PUBLIC KIV_HAVE_WEB)
