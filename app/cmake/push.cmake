# push: the silent-push dispatcher that turns every server event into one
# bus event, the push receive log, the loose readers of push parameters and
# the message merge of the message center's listeners
target_sources(app_core PRIVATE
  services/push/silent_push_params.h
  services/push/silent_push_params.cpp
  services/push/push_receive_log.h
  services/push/push_receive_log.cpp
  services/push/silent_push_dispatcher.h
  services/push/silent_push_dispatcher.cpp
  services/push/silent_push_message_merge.h
  services/push/silent_push_message_merge.cpp
)
# the signed-in user's silent-push stream and the binding the auth state calls
target_sources(app_core PRIVATE
  services/push/sse/sse_silent_push_service.h
  services/push/sse/sse_silent_push_service.cpp
  services/push/sse/push_session_binding.h
  services/push/sse/push_session_binding.cpp
)
# native push notifications through the host and the device-token mapping
target_sources(app_core PRIVATE
  services/push/native_push_strategy.h
  services/push/native_push_strategy.cpp
)
