/*
 * Each setter overwrites every field the other writes, so the last call decides the outcome.
 */
#include "kova/webapi.h"

namespace KOVA {

void APIResponse::SetSuccess(const Json::Value& data) {
  set_ = true;
  success_ = true;
  code_ = 0;
  data_ = data;
}

void APIResponse::SetError(int code, const Json::Value& data) {
  set_ = true;
  success_ = false;
  code_ = code;
  data_ = data;
}

}  // namespace KOVA
