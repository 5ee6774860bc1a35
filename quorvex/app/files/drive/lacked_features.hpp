// lacked_features: whether a file system refused a call for want of the feature it asks for (a
// FAT32 or exFAT USB stick, a FUSE drive: no hard links, modes or no-replace rename), told by its
// answer, never by its name. Where it is, a writer takes the way that works there with the same
// guarantee.
#pragma once

namespace quorvex {

// Whether `error`, the answer to a hard link, an unnamed temporary, a mode change or a rename
// flag, is one a file system without it gives: EPERM (FAT's answer to a link or a mode),
// EOPNOTSUPP, ENOSYS or EINVAL. The way taken instead keeps the same guarantee, so taking it after
// a refusal for another cause is safe too.
bool lacks_feature(int error) noexcept;

}  // namespace quorvex
