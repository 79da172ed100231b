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
