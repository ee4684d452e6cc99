"""Pillow's side of the reflection job (reflection_job.cpp), for a peak-memory comparison with
/usr/bin/time -v (Maximum resident set size).

  make PATH               writes the 24-megapixel (6000 x 4000) JPEG both sides open
  run SOURCE RESULT.png   the job with the tool's default settings: the canvas doubled in height
                          with a transparent lower half, the picture flipped top to bottom below
                          it, faded from opaque at the picture to transparent at the far end
                          (share 100 percent), composited, written as PNG with alpha
"""
import sys

from PIL import Image

WIDTH, HEIGHT = 6000, 4000


def make(path):
    # A smooth field with some texture, so that the JPEG is of an ordinary photograph's size.
    im = Image.radial_gradient("L").resize((WIDTH, HEIGHT))
    noise = Image.effect_noise((WIDTH, HEIGHT), 40)
    Image.merge("RGB", (im, noise, Image.linear_gradient("L").resize((WIDTH, HEIGHT)))).save(path, quality=90)


def run(source, result):
    with Image.open(source) as im:
        im.load()
        w, h = im.size
        canvas = Image.new("RGBA", (w, 2 * h), (255, 255, 255, 0))
        canvas.paste(im, (0, 0))
        flipped = im.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    # Row k below the picture has opacity 255 - k x 255 / h.
    fade = Image.linear_gradient("L").transpose(Image.Transpose.FLIP_TOP_BOTTOM).resize((w, h))
    flipped.putalpha(fade)
    del fade
    canvas.alpha_composite(flipped, (0, h))
    del flipped
    canvas.save(result)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
