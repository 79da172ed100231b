# network: HTTP client, envelope, common headers, request logging, event
# streams, session guard and cross-window session loss, system proxy,
# connectivity, WebSocket
target_sources(app_core PRIVATE
  network/http/api_http_types.h
  network/http/api_http_types.cpp
  network/http/api_http_config.h
  network/http/api_http_interceptor.h
  network/http/api_http_transport.h
  network/http/api_http_transport.cpp
  # HTTP/1.1 on our own sockets: strict framing, kept connections, proxies
  network/http/api_http_wire.h
  network/http/http_syntax.h
  network/http/api_http_wire.cpp
  network/http/api_http_manager.h
  network/http/api_http_manager.cpp
  network/http/api_http_json.h
  network/http/api_http_json.cpp
  network/chain/api_http_log_interceptor.h
  network/chain/api_http_log_interceptor.cpp
  network/chain/common_request_headers.h
  network/chain/common_request_headers.cpp
  # the default chain's steps and the headers' build, handed down to the client
  network/chain/api_http_defaults.cpp
  # server-sent-event framing of streamed bodies and the idle guard
  network/streams/sse_frame_parser.h
  network/streams/sse_frame_parser.cpp
  network/streams/sse_idle_watchdog.h
  network/streams/sse_idle_watchdog.cpp
  network/session/auth_session_requirement.h
  network/session/auth_session_requirement.cpp
  network/session/auth_session_interceptor.h
  network/session/auth_session_interceptor.cpp
  network/session/auth_session_guard.h
  network/session/auth_session_guard.cpp
  network/session/auth_session_bridge.h
  network/session/auth_session_bridge.cpp
  # the session's stored credentials, which the headers read
  network/session/user_session.h
  network/session/user_session.cpp
  network/session/auth_session_store.h
  network/session/auth_session_store.cpp
  # language tags and time zone for the headers
  network/chain/accept_language.h
  network/chain/accept_language.cpp
  network/chain/timezone_service.h
  network/chain/timezone_service.cpp
  # the system proxy: settings and bypass rules, the desktop's settings
  # source, the engine's proxy hook and its refresh
  network/proxy/system_proxy_settings.h
  network/proxy/system_proxy_settings.cpp
  network/proxy/system_proxy_source.h
  network/proxy/system_proxy_source.cpp
  network/proxy/system_proxy_http_overrides.h
  network/proxy/system_proxy_http_overrides.cpp
  # reachability probe and evidence, the connectivity monitor and its providers
  network/reachability/network_reachability.h
  network/reachability/network_reachability.cpp
  network/reachability/connectivity_monitor.h
  network/reachability/connectivity_monitor.cpp
  providers/connectivity_providers.h
  providers/connectivity_providers.cpp
  # the one way to open a WebSocket
  network/streams/nolk_web_socket.h
  network/streams/nolk_web_socket.cpp
)
# WebSockets for the connector's callers
target_link_libraries(app_core PUBLIC Qt6::WebSockets)

# the account client and the auth service above the transport
target_sources(app_core PRIVATE
  services/core/api_service.h
  services/core/api_service.cpp
  services/auth/auth_service.h
  services/auth/auth_service.cpp
  # the login input rules
  services/auth/login_input_rules.h
  services/auth/login_input_rules.cpp
  # the market, the custom URL scheme and the bridge of opened return addresses
  services/auth/app_market.h
  services/auth/app_market.cpp
  services/auth/desktop_protocol_bridge.h
  services/auth/desktop_protocol_bridge.cpp
  # Google and Apple sign-in in the browser, and the platform's own (absent on Linux)
  services/auth/desktop_web_sign_in.h
  services/auth/desktop_web_sign_in.cpp
  services/auth/native_sign_in.h
  services/auth/native_sign_in.cpp
)
# The market this build is made for ("cn" or "domestic" for the domestic one);
# empty builds the overseas market.
set(NOLK_APP_MARKET "" CACHE STRING "The market of the build: empty, overseas, cn or domestic")
set_property(SOURCE services/auth/app_market.cpp APPEND PROPERTY COMPILE_DEFINITIONS "NOLK_APP_MARKET=\"${NOLK_APP_MARKET}\"")
