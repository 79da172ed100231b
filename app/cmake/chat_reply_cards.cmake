# chat reply cards: the weather cards, their charts and dials
target_sources(App PRIVATE
  widgets/business/weather_charts.h
  widgets/business/weather_charts.cpp
  widgets/business/weather_cards.h
  widgets/business/weather_cards.cpp
)
