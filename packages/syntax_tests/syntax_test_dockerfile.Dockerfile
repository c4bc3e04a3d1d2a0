# SYNTAX TEST "Packages/Dockerfile/Dockerfile.tmLanguage"

# note
# <- punctuation.definition.comment.dockerfile
#^^^^^ comment.line.number-sign.dockerfile
FROM debian:12 AS build
# <- keyword.other.special-method.dockerfile
#              ^^ keyword.other.special-method.dockerfile
ARG VERSION=1
# <- keyword.other.special-method.dockerfile
ENV PATH="/opt/bin:$PATH"
# <- keyword.other.special-method.dockerfile
#        ^^^^^^^^^^^^^^^^ string.quoted.double.dockerfile
RUN apt-get update && apt-get install -y make
# <- keyword.other.special-method.dockerfile
COPY . /src
# <- keyword.other.special-method.dockerfile
WORKDIR /src
# <- keyword.other.special-method.dockerfile
EXPOSE 8080
# <- keyword.other.special-method.dockerfile
CMD ["make", "run"]
# <- keyword.other.special-method.dockerfile
#    ^^^^^^ string.quoted.double.dockerfile
#            ^^^^^ string.quoted.double.dockerfile
# second note
# <- punctuation.definition.comment.dockerfile
#^^^^^^^^^^^^ comment.line.number-sign.dockerfile
LABEL name="app" version="1"
# <- keyword.other.special-method.dockerfile
#          ^^^^^ string.quoted.double.dockerfile
#                        ^^^ string.quoted.double.dockerfile
ENTRYPOINT ["/bin/app", "--flag"]
# <- keyword.other.special-method.dockerfile
#           ^^^^^^^^^^ string.quoted.double.dockerfile
#                       ^^^^^^^^ string.quoted.double.dockerfile
# third
# <- punctuation.definition.comment.dockerfile
#^^^^^^ comment.line.number-sign.dockerfile
USER nobody
# <- keyword.other.special-method.dockerfile
VOLUME ["/data"]
# <- keyword.other.special-method.dockerfile
#       ^^^^^^^ string.quoted.double.dockerfile
