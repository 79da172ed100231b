# chat reply cards: the weather cards' charts and dials
target_sources(App PRIVATE
  widgets/business/weather_charts.h
  widgets/business/weather_charts.cpp
)
