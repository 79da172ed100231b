# chat reply cards: the weather cards, their charts and dials, the plain
# weather fallbacks, the podcast and music cards and the schedule card
target_sources(App PRIVATE
  widgets/business/chat_reply/weather_charts.h
  widgets/business/chat_reply/weather_charts.cpp
  widgets/business/chat_reply/weather_cards.h
  widgets/business/chat_reply/weather_cards.cpp
  widgets/business/chat_reply/weather_fallback_cards.h
  widgets/business/chat_reply/weather_fallback_cards.cpp
  widgets/business/chat_reply/chat_podcast_cards.h
  widgets/business/chat_reply/chat_podcast_cards.cpp
  widgets/business/chat_reply/chat_schedule_card.h
  widgets/business/chat_reply/chat_schedule_card.cpp
)
