# chat replies: the cards' data (weather, points, schedules), the sources, and the texts
# and addresses the reply's blocks show (durations, sizes, image sources)
target_sources(app_core PRIVATE
  models/chat/chat_reply_cards.h
  models/chat/chat_reply_cards.cpp
  models/chat/chat_schedule_card_data.h
  models/chat/chat_schedule_card_data.cpp
  models/chat/chat_source_item.h
  models/chat/chat_source_item.cpp
  models/chat/weather_card_data.h
  models/chat/weather_card_data.cpp
  utils/weather_pictures.h
  utils/weather_pictures.cpp
  services/chat/chat_copy_text.h
  services/chat/chat_copy_text.cpp
  services/chat/chat_reply_formats.h
  services/chat/chat_reply_formats.cpp
  services/chat/user_attachment_values.h
  services/chat/user_attachment_values.cpp
)
