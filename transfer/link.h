// The link engine: builds the update queue from the firmware image and talks
// to the server one event at a time. Every call is one event: a chunk the
// server sent, or an empty chunk for a timeout (or the start of an attempt).
// It never waits; the 50 ms ticker and the receive notification drive it.
#pragma once

#include "bytes.h"
#include "fwimage.h"
#include "mainstate.h"
#include "ports.h"
#include "protocol.h"

#include <string_view>

class TLink {
public:
  TLink(TMainState &State, const TFwImage &Image, TComPort &Port, TTicker &Ticker, TWizardView &View);

  // Renders the current step. On entering stConnecting it also builds the
  // queue and raises the first link event, which opens the next port: this
  // is where every attempt of a scan starts (the timer's finish tick calls it
  // again while the step is still stConnecting).
  void ShowStep();

  // What Next does once the language page is gone: the next step (after
  // stNotFound back to stConnectPrompt), the scan from its first port, and
  // the step shown. From stConnectPrompt this starts connecting. The window,
  // the command line and the test rigs all move the steps through here.
  void NextStep();

  // The update queue.
  void AppendQueue(std::string_view Bytes);
  void BuildUpdateQueue();

  // One link event.
  void LinkEvent(const TShortStr &Chunk);
  // Tick of the 50 ms timer.
  void DoTmr();
  // The port reports that bytes have arrived.
  void DoRXD();

  // RxBuf holds a verified data reply of N - 1 bytes.
  bool IsGoodReply(std::size_t N) const;

private:
  int HandleState(const TShortStr &Chunk);
  int Synchronise(const TShortStr &Chunk);
  int HandleCommandState(const TShortStr &Chunk);
  int ProcessQueueFront(int Result);
  void OutcomeTail(int Result);
  void SendTail();
  // Takes the current command off the front of the queue.
  void RemoveCommand();

  TMainState &S;
  const TFwImage &Image;
  TComPort &Port;
  TTicker &Ticker;
  TWizardView &View;
};
