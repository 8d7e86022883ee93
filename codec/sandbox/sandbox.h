// Reading outside picture data in a throw-away decoder process that may do nothing but decode.
// gbm_init starts it (unless VIMORA_SANDBOX=off); from then on the gbm_read_* calls (and
// gbm_read_metadata) are served there, and the library's own readers run in this process only when it is off.
#pragma once

#include <cstdint>

#include "gbm.h"

namespace codec {

// The library's readers, in this process.
GBM_ERR ReadHeaderHere(const char *name, int fd, int ft, GbmImageHeader *header, const char *options);
GBM_ERR ReadPaletteHere(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette);
GBM_ERR ReadDataHere(int fd, int ft, GbmImageHeader *header, uint8_t *data);
GBM_ERR ReadMetadataHere(int fd, int ft, const char *options, GbmMetadata *metadata);
bool SizeAcceptable(const GbmImageHeader &header);

// The animation player (gbm_frames.h) in this process: GIF, WebP or PNG by the file's first bytes.
struct LocalFrames;
LocalFrames *LocalFramesOpen(int fd);
void LocalFramesClose(LocalFrames *frames);
int LocalFramesWidth(const LocalFrames *frames);
int LocalFramesHeight(const LocalFrames *frames);
int LocalFramesLoops(const LocalFrames *frames);
int LocalFramesNext(LocalFrames *frames, const uint8_t **rgba, int *delayMs);
// The most canvas pels an animation may have.
constexpr int64_t kMostFramePels = int64_t(16) << 20;
// The extensions of file type ft ("JPG JPEG ..."), or null for no such type.
const char *FormatExtensions(int ft);

namespace sandbox {

// Starts the first decoder process, so that one is ready when the first read comes; decides
// once whether reads go to decoders at all.
void Start();
// True when reads go to decoder processes.
bool Serves();
GBM_ERR ReadHeader(const char *name, int fd, int ft, GbmImageHeader *header, const char *options);
GBM_ERR ReadPalette(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette);
GBM_ERR ReadData(int fd, int ft, GbmImageHeader *header, uint8_t *data);
GBM_ERR ReadMetadata(int fd, int ft, const char *options, GbmMetadata *metadata);

// An animation played in a decoder of its own, which lives as long as it: its frames come back
// through a memory file of the canvas's size.
struct RemoteFrames;
RemoteFrames *OpenFrames(int fd);
void CloseFrames(RemoteFrames *frames);
int FramesWidth(const RemoteFrames *frames);
int FramesHeight(const RemoteFrames *frames);
int FramesLoops(const RemoteFrames *frames);
int NextFrame(RemoteFrames *frames, const uint8_t **rgba, int *delayMs);

// In the decoder: loads the libraries that reading file type ft will use, which the library
// otherwise loads on first use, so that no file needs opening once the process is confined.
void PrepareFormat(int ft);
// The same for the animation players, before a confined kFramesOpen.
void PrepareFrames();
// In the decoder: whether the kernel takes a system-call filter, and setting it.
bool Confinable();
bool Confine();

}  // namespace sandbox
}  // namespace codec
