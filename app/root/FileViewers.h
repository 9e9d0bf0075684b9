#pragma once
// Puts the picture, video and music viewers into the viewer factory (FileConsumer::viewerMakers)
// and hands the net box the factory for its files. Called once at start-up; main thread.
void installFileViewers();
