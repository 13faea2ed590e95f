// render-chat-template TEMPLATE_FILE CONTEXT_FILE
// Renders a chat template with the variables of a JSON object and prints the result. The moment
// that strftime_now() formats comes from TEMPLATE_NOW ("YYYY-MM-DDTHH:MM:SS", local time) when set.
// Exits 1 with the error on standard error when the template cannot be read, parsed or rendered.
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"

namespace {

bool readFile(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  text = buffer.str();
  return true;
}

std::optional<std::time_t> momentFromEnvironment() {
  const char* text = std::getenv("TEMPLATE_NOW");
  if (!text || !*text) return std::nullopt;
  std::tm local{};
  const char* end = strptime(text, "%Y-%m-%dT%H:%M:%S", &local);
  if (!end || *end != '\0') throw std::runtime_error(std::string("TEMPLATE_NOW is not YYYY-MM-DDTHH:MM:SS: ") + text);
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render-chat-template TEMPLATE_FILE CONTEXT_FILE\n";
    return 2;
  }
  try {
    std::string source;
    std::string contextText;
    if (!readFile(argv[1], source)) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    if (!readFile(argv[2], contextText)) throw std::runtime_error(std::string("cannot read ") + argv[2]);
    std::string parseError;
    const auto context = Foundation::JsonValue::parse(contextText, &parseError);
    if (!context) throw std::runtime_error(std::string(argv[2]) + ": " + parseError);
    Templates::RenderOptions options;
    options.now = momentFromEnvironment();
    const auto chatTemplate = Templates::ChatTemplate::compile(source);
    std::cout << chatTemplate.render(*context, options);
    std::cout.flush();
    return std::cout ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "render-chat-template: " << error.what() << "\n";
    return 1;
  }
}
