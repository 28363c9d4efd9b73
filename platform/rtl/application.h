// The application object: title, message processing and the exception display.
#pragma once

#include <exception>
#include <functional>
#include <string>

class TApplication {
 public:
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Title) { FTitle = std::move(Title); }

  // Application.ProcessMessages: see TDispatcher::ProcessMessages.
  void ProcessMessages();

  // Reports an exception to the user. Any thread: from a worker the report is posted to
  // the UI thread; the caller does not wait. EAbort is silent.
  void HandleException(std::exception_ptr E);

  // Shows Message through OnShowException (UI thread); without one it goes to stderr.
  void ShowException(const std::string& Message);

  // Installed by the user-interface layer (a message box); UI thread only.
  std::function<void(const std::string&)> OnShowException;

 private:
  std::string FTitle;
};

TApplication* Application();
