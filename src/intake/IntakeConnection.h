#pragma once
// The intake's one piece of shared state beside the message object.

// True while a result or completion message is being handled. The shared message object
// holds one message at a time: a second message started while the first is handled is
// refused as busy, and its file waits for the next pass.
bool &intakeBusy();
