// Typed validators for request parameters and the checker that applies them.
// Everything here belongs to one entry call on one thread.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "kova/webapi.h"

class BaseValidator {
 public:
  explicit BaseValidator(std::string type_name) : type_name_(std::move(type_name)) {}
  virtual ~BaseValidator() = default;

  // True when the value has the expected type. Writes nothing.
  virtual bool operator()(const Json::Value& value) = 0;
  // Judges the parameter `name` of the request; a debug log line when refused.
  virtual bool operator()(KOVA::APIRequest* request, const std::string& name);

  const std::string& type_name() const { return type_name_; }

 private:
  std::string type_name_;
};

class StringValidator : public BaseValidator {
 public:
  StringValidator() : BaseValidator("String") {}
  using BaseValidator::operator();
  bool operator()(const Json::Value& value) override;
};

class IntValidator : public BaseValidator {
 public:
  IntValidator() : BaseValidator("Int") {}
  using BaseValidator::operator();
  bool operator()(const Json::Value& value) override;
};

class UIntValidator : public BaseValidator {
 public:
  UIntValidator() : BaseValidator("UInt") {}
  using BaseValidator::operator();
  bool operator()(const Json::Value& value) override;
};

class BoolValidator : public BaseValidator {
 public:
  BoolValidator() : BaseValidator("Bool") {}
  using BaseValidator::operator();
  bool operator()(const Json::Value& value) override;
};

// A list parameter holds at most this many elements: each one is looked up
// under the group lock and grows the answer, so one request must not hold
// the lock, and the host's memory, for an unbounded time.
inline constexpr Json::ArrayIndex kMaxListElements = 10000;
inline bool IsOverlongList(const Json::Value& value) {
  return value.isArray() && value.size() > kMaxListElements;
}

// Logs an array refusal; defined in ParamChecker.cpp so the template stays small.
void LogNotArray(int line, const std::string& name);
void LogOverlongList(int line, const std::string& name);
void LogWrongElement(int line, const std::string& name, int index);

template <typename T>
class ArrayValidator : public BaseValidator {
 public:
  ArrayValidator() : BaseValidator("Array"), param_name_("param") {}

  bool operator()(const Json::Value& value) override {
    if (!value.isArray()) {
      LogNotArray(__LINE__, param_name_);
      return false;
    }
    if (IsOverlongList(value)) {
      LogOverlongList(__LINE__, param_name_);
      return false;
    }
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (!element_(value[i])) {
        LogWrongElement(__LINE__, param_name_, static_cast<int>(i));
        return false;
      }
    }
    return true;
  }

  bool operator()(KOVA::APIRequest* request, const std::string& name) override {
    Json::Value value = request->GetParam(name, Json::Value());
    param_name_ = name;
    return (*this)(value);
  }

 private:
  T element_;
  std::string param_name_;
};

using ValidatorPtr = std::shared_ptr<BaseValidator>;

// A named set of mutually exclusive parameters.
class ParamGroup {
 public:
  ParamGroup() = default;
  ~ParamGroup() = default;
  // False (group unchanged) for an empty name or a null validator.
  bool Add(const std::string& name, ValidatorPtr validator);

  const Json::Value& names() const { return names_; }
  const std::vector<ValidatorPtr>& validators() const { return validators_; }

 private:
  Json::Value names_{Json::arrayValue};
  std::vector<ValidatorPtr> validators_;
};

class ParamChecker {
 public:
  ParamChecker(KOVA::APIRequest* request, KOVA::APIResponse* response);

  bool Check(const std::string& name, ValidatorPtr validator, bool optional);
  bool CheckExclusion(ParamGroup& group, bool optional);
  // Answers the request with the parameter error (see "enable_param_debug").
  void ReportError(int code);
  static bool ConvertToBool(const Json::Value& value);

  const Json::Value& errors() const { return errors_; }

 private:
  void AddMessage(const std::string& message);

  KOVA::APIRequest* request_;
  KOVA::APIResponse* response_;
  Json::Value errors_{Json::objectValue};
};
