// TRadudizMView: the image list and the thumbnails kept for its images.
#include "zvmview.h"

Integer TRadudizMView::GetImageCount() const { return 0; }

void TRadudizMView::StorePlaces() {}

void TRadudizMView::BeginListUpdate() {}

void TRadudizMView::EndListUpdate() {}

void TRadudizMView::ReleaseReloadableImages() {}

Integer TRadudizMView::ImageCacheSize() const { return FImageCacheSize; }

void TRadudizMView::SetImageCacheSize(Integer Value) { FImageCacheSize = Value; }

void TRadudizMView::DropThumbnail(Integer Index) {}

void TRadudizMView::DropAllThumbnails() { FIconCache->Clear(); }
