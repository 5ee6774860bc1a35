#pragma once
// json_qt: Qt texts in and out of the engine's ordered JSON values (UTF-8 both ways).
#include "utils/json_value.hpp"

#include <QString>

namespace nlohmann {

template <>
struct adl_serializer<QString> {
    static void to_json(quorvex::Json& json, const QString& text) { json = text.toStdString(); }
    static void from_json(const quorvex::Json& json, QString& text) {
        text = QString::fromStdString(json.get<std::string>());
    }
};

}  // namespace nlohmann
