/*
 * Hands out a value answer as tree or text, converting only from the other form.
 */
#include "app/answer.h"

#include "app/json_text.h"

namespace brinvale::app {

Json Answer::json_value() const {
  if (const auto* text = std::get_if<Text>(&content_)) return Json::parse(text->json);
  return std::get<Json>(content_);
}

std::string Answer::take_json_text() {
  // The move empties the answer's text, so take it once.
  if (auto* text = std::get_if<Text>(&content_)) return std::move(text->json);
  return dump_json(std::get<Json>(content_));
}

}  // namespace brinvale::app
