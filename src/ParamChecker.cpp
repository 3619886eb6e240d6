// Validators' type tests and the checker that turns refusals into the
// caller's "wrong_param" messages. Nothing here calls a throwing JsonCpp
// conversion on a value whose type it has not checked.
#include "ParamChecker.h"

#include "Log.h"

// Fetches the value and leaves the verdict to the subclass's type test. ArrayValidator replaces
// this form because its own log lines need the parameter's name.
bool BaseValidator::operator()(KOVA::APIRequest* request, const std::string& name) {
  Json::Value value = request->GetParam(name, Json::Value());
  bool ok = (*this)(value);
  if (!ok) {
    KOVA_LOG(LOG_DEBUG, KOVA_SRC_PARAM_CHECKER, "'%s' is not %s", name.c_str(),
             type_name().c_str());
  }
  return ok;
}

// isConvertibleTo(stringValue) is false exactly for arrays and objects.
bool StringValidator::operator()(const Json::Value& value) {
  // A number therefore passes as a string: 123 is accepted here and ValueText reads it as "123".
  return value.isConvertibleTo(Json::stringValue);
}

// Text is not converted: "5" in quotes is refused, while a real number with a whole value in
// range, such as 5.0, counts as an int in JsonCpp.
bool IntValidator::operator()(const Json::Value& value) { return value.isInt(); }

// Judged on the signed value: 2^31 and above are refused like negatives.
bool UIntValidator::operator()(const Json::Value& value) {
  return value.isInt() && value.asInt() >= 0;
}

bool BoolValidator::operator()(const Json::Value& value) {
  if (value.isBool()) return true;
  if (value.isString()) {
    const std::string text = value.asString();
    // Exact lower case only: "True", "1" and the number 1 are refused.
    return text == "true" || text == "false";
  }
  return false;
}

void LogNotArray(int line, const std::string& name) {
  // The line comes from the caller, as __LINE__ here would name this function instead of the test
  // that refused.
  kova::LogLine(LOG_DEBUG, "%s:%d '%s' is not %s", KOVA_SRC_PARAM_CHECKER, line, name.c_str(), "Array");
}

void LogOverlongList(int line, const std::string& name) {
  kova::LogLine(LOG_DEBUG, "%s:%d '%s' holds more than %u elements", KOVA_SRC_PARAM_CHECKER, line,
         name.c_str(), kMaxListElements);
}

void LogWrongElement(int line, const std::string& name, int index) {
  kova::LogLine(LOG_DEBUG, "%s:%d Wrong type of '%s[%d]'", KOVA_SRC_PARAM_CHECKER, line, name.c_str(),
         index);
}

bool ParamGroup::Add(const std::string& name, ValidatorPtr validator) {
  // Tested before either append, so both lists grow together and index i means the same parameter
  // in each.
  if (name.empty() || !validator) return false;
  names_.append(Json::Value(name));
  validators_.push_back(std::move(validator));
  return true;
}

ParamChecker::ParamChecker(KOVA::APIRequest* request, KOVA::APIResponse* response)
    : request_(request), response_(response) {}

void ParamChecker::AddMessage(const std::string& message) {
  // The first append turns the missing entry into an array; without a message errors_ stays an
  // empty object.
  errors_["wrong_param"].append(Json::Value(message));
}

bool ParamChecker::Check(const std::string& name, ValidatorPtr validator, bool optional) {
  if (!request_->HasParam(name)) {
    if (optional) return true;
    AddMessage("'" + name + "' is necessary");
    return false;
  }
  // A null validator refuses whatever is present.
  if (validator && (*validator)(request_, name)) return true;
  // Tells a list that is too long from one of the wrong type; otherwise 10001 good elements would
  // be reported as "is not Array".
  if (validator && validator->type_name() == "Array" &&
      IsOverlongList(request_->GetParam(name, Json::Value()))) {
    AddMessage("'" + name + "' holds more than " + std::to_string(kMaxListElements) + " elements");
    return false;
  }
  AddMessage("'" + name + "' is not " + (validator ? validator->type_name() : std::string()));
  return false;
}

// Only values of the right type are counted. With "name" and "gid", a lone gid of -1 gives "'gid'
// is not UInt" and, as the count stays 0, also "One of 'name,gid' is necessary". A good name
// beside that gid gives the first message alone, and `result` still refuses the request.
bool ParamChecker::CheckExclusion(ParamGroup& group, bool optional) {
  bool result = true;
  std::string all_names;
  std::string accepted_names;
  int count = 0;
  const Json::Value& names = group.names();
  const std::vector<ValidatorPtr>& validators = group.validators();
  for (Json::ArrayIndex i = 0; i < names.size() && i < validators.size(); ++i) {
    // Add() stores only strings, so asString() cannot throw here.
    const std::string name = names[i].isString() ? names[i].asString() : std::string();
    if (i > 0) all_names += ",";
    all_names += name;
    if (!request_->HasParam(name)) continue;
    Json::Value value = request_->GetParam(name, Json::Value());
    // The element test, not the request operator: a member writes no debug line.
    if ((*validators[i])(value)) {
      if (count > 0) accepted_names += ",";
      accepted_names += name;
      ++count;
    } else {
      AddMessage("'" + name + "' is not " + validators[i]->type_name());
      result = false;
    }
  }
  if (count > 1) {
    AddMessage("'" + accepted_names + "' are conflict");
    result = false;
  } else if (!optional && count == 0) {
    AddMessage("One of '" + all_names + "' is necessary");
    result = false;
  }
  return result;
}

void ParamChecker::ReportError(int code) {
  ValidatorPtr bool_validator = std::make_shared<BoolValidator>();
  bool debug = false;
  // This check can itself add a message: a flag of the wrong type leaves debug off, so the caller
  // gets the plain error code.
  if (Check("enable_param_debug", bool_validator, true)) {
    debug = ConvertToBool(request_->GetParam("enable_param_debug", Json::Value(false)));
  }
  if (debug) {
    // The messages travel as a successful answer, so with debug on the caller sees no error code.
    response_->SetSuccess(errors_);
  } else {
    response_->SetError(code, Json::Value());
  }
}

bool ParamChecker::ConvertToBool(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  if (value.isString()) return value.asString() == "true";
  return false;
}
